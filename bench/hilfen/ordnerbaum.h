// Large folder trees for the scan benchmarks, quick to make and to remove: empty files whose
// sizes are holes, made and removed by several threads.
#pragma once

#include <cstddef>
#include <string>

// `ordner` folders of `dateien` files each (sizes below 200,000 bytes), in groups of 100 folders
// below `wurzel`, which must exist.
void ordnerbaum_erzeugen(const std::string& wurzel, size_t ordner, size_t dateien = 100);

// `dateien` files of such sizes in the folder `ordner`, which must exist.
void ordner_fuellen(const std::string& ordner, size_t dateien);

// Removes what `ordnerbaum_erzeugen` made below `wurzel` (the files of each folder in parallel),
// `wurzel` included; anything left over goes through std::filesystem.
void ordnerbaum_entfernen(const std::string& wurzel);
