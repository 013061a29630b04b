// The dispatcher: the window shell's one command handler, which hands each request to its
// command body.
#pragma once

#include "main_kanal.h"

// The window shell's one command handler. Returns false, leaving the request untouched and
// unanswered, when the name is none of the program's commands; otherwise the request has been
// taken over and is answered (now, or later by its task) and the result is true.
bool befehl_verteilen(Anwendung& app, Anfrage&& anfrage);
