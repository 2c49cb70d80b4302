// Gearcensus --collect --out <file> [--test] [--context <ini>]
//            --preview --file <file> [--owner <window>]
//            --submit --consent --file <file>
#include "platform/process/processenv.h"
#include "survey/gearcensus/Frame.h"

int main() { return gearcensus::RunGearcensus(GetCommandLineW()); }
