// The treemap of one entry's subtree: squarified tiles laid out breadth first, folder tiles with
// an inset and a header strip, small children pooled into one rest tile per folder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "baum.h"
#include "main_kanal.h"

constexpr size_t KACHELN_HOECHSTENS = 40000;

struct Kachel {
  uint32_t id = 0;  // for a rest tile: the folder whose small children it gathers
  float x = 0, y = 0, w = 0, h = 0;
  uint16_t tiefe = 0;  // 1 for the children of the requested entry
  uint8_t art = 0;
  bool ordner = false;
  bool rest = false;
  bool kopf = false;  // folder tile with the 17-pixel header
};

// One child's share of an area; id KEIN_KNOTEN for the pooled rest.
struct Teilflaeche {
  uint32_t id;
  double flaeche;
};

struct Platzierung {
  uint32_t id;
  double x, y, w, h;
};

// Cuts the rectangle into rows of the shares in list order, each row as square as it gets: one
// placement per share, in list order.
void quadratisch_legen(std::span<const Teilflaeche> teile, double x, double y, double w, double h,
                       std::vector<Platzierung>& platziert);

// The tiles of entry `id` for a drawing area of breite × hoehe pixels, in creation order.
std::vector<Kachel> kacheln_legen(const Baum& baum, uint32_t id, float breite, float hoehe);

Antwort kacheln(Zustand& z, uint32_t id, float breite, float hoehe);
