// Environment variables as the program reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of a variable as UTF-16 units; none when it is not set. An empty value is set.
std::optional<std::u16string> umgebungsvariable(const char16_t* name);
// Whether the units hold no unpaired surrogate.
bool gueltiges_unicode(std::u16string_view units);
