// Texts of the broadcast tables: service and event names, descriptions and
// language codes arrive in one of the DVB character tables, chosen by a
// selector at the start of the text; UK programme guides may send event texts
// compressed with the published Freeview Huffman coding.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/types.h"

// The text in the character table its selector names, as a wide string
// without trailing NULs.
std::wstring ConvertDvbText(const BYTE* bytes, std::size_t count);

// A Freeview decoding table: per previous character (0-127), the codes of the
// characters that may follow it. A code is read most significant bit first.
struct FreeviewCode {
  std::string bits;  // '0' and '1', as the published table writes them
  unsigned char character = 0;
};
using FreeviewTable = std::array<std::vector<FreeviewCode>, 128>;

// Expands a compressed event text: byte 0 is 0x1F, byte 1 the table version
// (1 or 2), the code bits follow. The two published tables are not shipped
// with the player, so both versions give an empty text and a line in the BDA
// log, as any other version does.
std::wstring DecodeFreeviewEPG(const BYTE* bytes, std::size_t count);

// The same decoding with the caller's table for the version byte.
std::wstring DecodeFreeviewEPG(const BYTE* bytes, std::size_t count, const FreeviewTable& table);
