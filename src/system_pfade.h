// The one form of a scan target, and the long-path form of the program's own file calls.
#pragma once

#include <string>
#include <string_view>

// Trims Unicode white space, turns "/" into "\", drops every trailing "\" and makes a bare
// drive ("C:") its root ("C:\").
std::string ziel_normalisieren(std::string_view ziel);

// Whether the names of a normalised path hold only characters Windows allows in names: no NUL
// or other control character, none of < > : " | ? *. A drive (C:) and the prefix \\?\ are no names.
bool namen_erlaubt(std::string_view pfad);

// The path with the prefix "\\?\" (a server path "\\server\share" as "\\?\UNC\server\share";
// a path that has the prefix keeps it as it is) and one terminating NUL unit, which is part of
// the result: pass data() to the call.
std::u16string langer_pfad(std::u16string_view pfad);
