// Large folder trees for the scan benchmarks, quick to make: empty files whose sizes are holes.
#pragma once

#include <string>

// `ordner` folders of 100 files each (sizes below 200,000 bytes), in groups of 100 folders
// below `wurzel`, which must exist.
void ordnerbaum_erzeugen(const std::string& wurzel, size_t ordner);

// `dateien` files of such sizes in the folder `ordner`, which must exist.
void ordner_fuellen(const std::string& ordner, size_t dateien);
