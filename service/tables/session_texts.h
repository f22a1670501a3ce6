#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/tables/static_table.h"
#include "service/tables/table_lookup.h"

// Texts of the error code of an encoding session (0 "OK" .. 24; 13 has none) and of
// its warning bits (the key 0 and the single bits 1 .. 2048).
extern const StaticTable<IdTextMap> sessionErrorTexts;
extern const StaticTable<IdTextMap> sessionWarningTexts;

// True when the warning bit value has a text.
bool isSessionWarning(int32_t bit);

// The text of a warning bit value; the empty text for a value without one.
const std::string& sessionWarningText(int32_t bit);

// The texts of the warning bits set in the lowest 32 bits of `warnings`, in ascending
// bit order; set bits without a text give nothing. The key 0 never yields a text.
std::vector<std::string> sessionWarningList(int64_t warnings);

// The body with which a refused encoding start is answered, for the first nonzero
// result: 2 "error : NO Config\n", 3 "error : NO Source\n", a code with a text that
// text, any other "encoding parameter error\n".
std::string sessionStartRefusalText(int32_t result);
