#include "parallel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Every index exactly once, on a thread of the pool, whatever the share each thread takes;
// one pool serves several runs in a row.
TEST(Fadenpool, JederIndexGenauEinmal) {
  Fadenpool pool(4);
  ASSERT_EQ(pool.groesse(), 4u);
  for (size_t anzahl : {size_t(0), size_t(1), size_t(7), size_t(100000)}) {
    for (size_t stueck : {size_t(0), size_t(1), size_t(3), size_t(16384), size_t(1) << 40}) {
      std::vector<std::atomic<int>> besuche(anzahl);
      std::vector<JeFaden<size_t>> je_faden(pool.groesse());
      pool.bereiche(anzahl, stueck, [&](size_t anfang, size_t ende, size_t faden) {
        ASSERT_LT(faden, pool.groesse());
        ASSERT_LT(anfang, ende);
        for (size_t i = anfang; i < ende; ++i) besuche[i].fetch_add(1);
        je_faden[faden].wert += ende - anfang;
      });
      size_t summe = 0;
      for (const auto& [n] : je_faden) summe += n;
      EXPECT_EQ(summe, anzahl) << anzahl << " / " << stueck;
      for (size_t i = 0; i < anzahl; ++i) ASSERT_EQ(besuche[i].load(), 1) << i << " of " << anzahl << " / " << stueck;
    }
  }
}

// A task's exception reaches the caller, the rest of the indices is given up, and the pool
// still works.
TEST(Fadenpool, AusnahmeErreichtDenAufrufer) {
  Fadenpool pool(4);
  std::atomic<size_t> begonnen = 0;
  EXPECT_THROW(pool.bereiche(1000000, 1,
                             [&](size_t anfang, size_t, size_t) {
                               begonnen.fetch_add(1);
                               if (anfang == 10) throw std::runtime_error("kaputt");
                             }),
               std::runtime_error);
  EXPECT_LT(begonnen.load(), 1000000u);
  std::atomic<size_t> gezaehlt = 0;
  pool.bereiche(100, 0, [&](size_t anfang, size_t ende, size_t) { gezaehlt.fetch_add(ende - anfang); });
  EXPECT_EQ(gezaehlt.load(), 100u);
}

}  // namespace
