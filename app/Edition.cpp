#include "app/Edition.h"

namespace {

constexpr Edition kMain = {
    false,
    L"QMV-SENQ",
    L"Software\\QMV-SENQ",
    L"Software\\QMV-SENQ",
    L"QMV-SENQ",
    L"qmv-senq.qmvpl",
    L"ZoldPlayerSENQ",
    L"ZoldPlayerSENQ_RedirectRecovery",
    false,
    false,
    L"QMV-SENQ",
    L"1.2.1.26330",
};

// Its settings key has a level of its own below the maker's; the machine-wide
// values stay one level up.
constexpr Edition kSecond = {
    true,
    L"QMV-ZUreda",
    L"Software\\QMV-ZUreda\\QMV-ZUreda",
    L"Software\\QMV-ZUreda",
    L"QMV-ZUreda",
    L"QMV-ZUreda.qmvpl",
    L"QMVZUredaPlayerW",
    L"QMVZUredaPlayerW_RedirectRecovery",
    true,
    true,
    L"QMV-KX",
    L"9.1.0.0",
};

const Edition* g_edition = &kMain;

}  // namespace

const Edition& MainEdition() { return kMain; }
const Edition& SecondEdition() { return kSecond; }
const Edition& CurrentEdition() { return *g_edition; }
void SelectEdition(const Edition& edition) { g_edition = &edition; }
