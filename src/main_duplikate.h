// The threads of a duplicate search and the three duplicate commands.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "duplikate.h"
#include "main_kanal.h"

using DupFertig = std::shared_ptr<std::atomic<bool>>;

// Sends "duplikate" "fortschritt" at once and then every 150 ms until the search is finished
// or cancelled.
void dup_fortschritt_melden(Anwendung& app, const DupFertig& dup_fertig, const std::shared_ptr<DupAuftrag>& auftrag);
// Runs the finder; while the search is still current it stores the result and sends the final
// event.
void dup_auftrag_ausfuehren(Anwendung& app, std::vector<Kandidat> kandidaten, uint64_t cloud,
                            const std::shared_ptr<DupAuftrag>& auftrag, const DupFertig& dup_fertig, Erfasst erfasst);

Antwort duplikate_starten(Anwendung& app, uint64_t min);
Antwort duplikate_abbrechen(Zustand& z);
Antwort duplikate(Zustand& z);

// For a finished scan that replaces the tree, called under the tree's write lock: drops the
// stored result and cancels the current search, which then can store nothing for the new tree.
void duplikate_verwerfen(Zustand& z);
