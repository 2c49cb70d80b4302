/*
 * Maps file extensions to icon group numbers and describes the artwork of each group. The two
 * tables are tied by position: the index beside an extension is a row number in kGroupArt, so
 * ".flac" with 13 leads to the "FLAC" row. GetIconIndex scans the first table, while the drawing
 * program walks the second and numbers its icon files by row. Both tables are constant data, so no
 * order of calls matters.
 */
#include "qmviconlib/IconTable.h"

namespace qmv::icons {

// Keep the extensions in lower case with their dot: SameExtension folds only the caller's text, so
// an upper-case entry here would not match. The scan stops at the first match, so of two equal
// extensions the earlier one would win. Several extensions may share an index, and the rows need
// no sorting.
const ExtensionIcon kExtensionIcons[] = {
    {L".amv", 0},   {L".aob", 0},    {L".divx", 0},   {L".mlp", 0},    {L".opus", 0},  {L".rmvb", 0},  {L".tak", 0},
    {L".aac", 1},   {L".m4a", 1},    {L".m4b", 1},    {L".m4r", 1},    {L".ac3", 2},   {L".aif", 3},   {L".aifc", 3},
    {L".aiff", 3},  {L".alac", 4},   {L".amr", 5},    {L".ape", 6},    {L".apl", 6},   {L".au", 7},    {L".snd", 7},
    {L".avi", 8},   {L".bik", 9},    {L".cda", 10},   {L".dsa", 11},   {L".dsm", 11},  {L".dss", 11},  {L".dsv", 11},
    {L".dts", 12},  {L".dtshd", 12}, {L".dtsma", 12}, {L".flac", 13},  {L".flc", 14},  {L".fli", 14},  {L".flic", 14},
    {L".f4v", 15},  {L".flv", 15},   {L".iflv", 15},  {L".ifo", 16},   {L".ivf", 17},  {L".mid", 18},  {L".midi", 18},
    {L".rmi", 18},  {L".mka", 19},   {L".mkv", 20},   {L".3g2", 21},   {L".3gp2", 21}, {L".mov", 21},  {L".mp3", 22},
    {L".3ga", 23},  {L".3gp", 23},   {L".3gpp", 23},  {L".hdmov", 23}, {L".m4v", 23},  {L".mp4", 23},  {L".mp4v", 23},
    {L".mpv4", 23}, {L".m1a", 24},   {L".m2a", 24},   {L".mp2", 24},   {L".mpa", 24},  {L".mpc", 25},  {L".evo", 26},
    {L".m1v", 26},  {L".m2p", 26},   {L".m2v", 26},   {L".mp2v", 26},  {L".mpe", 26},  {L".mpeg", 26}, {L".mpg", 26},
    {L".mpv2", 26}, {L".pva", 26},   {L".ofr", 27},   {L".ofs", 27},   {L".oga", 28},  {L".ogg", 28},  {L".ogm", 29},
    {L".ogv", 29},  {L".asx", 30},   {L".bdmv", 30},  {L".cue", 30},   {L".m3u", 30},  {L".m3u8", 30}, {L".mpls", 30},
    {L".pls", 30},  {L".qmvpl", 30}, {L".wax", 30},   {L".wmx", 30},   {L".wvx", 30},  {L".ra", 31},   {L".ram", 32},
    {L".rm", 32},   {L".rmm", 32},   {L".rp", 33},    {L".rt", 33},    {L".smil", 33}, {L".smk", 34},  {L".swf", 35},
    {L".m2t", 36},  {L".m2ts", 36},  {L".mts", 36},   {L".rec", 36},   {L".tp", 36},   {L".trp", 36},  {L".ts", 36},
    {L".tta", 37},  {L".vob", 38},   {L".wav", 39},   {L".webm", 40},  {L".wma", 41},  {L".asf", 42},  {L".wm", 42},
    {L".wmp", 42},  {L".wmv", 42},   {L".wv", 43},
};
// Counted here because only this file sees the array's full size; the header declares it without a
// bound.
const std::size_t kExtensionIconCount = sizeof(kExtensionIcons) / sizeof(kExtensionIcons[0]);

namespace {
constexpr ImageSet A = ImageSet::A;
constexpr ImageSet B = ImageSet::B;
constexpr Motif Au = Motif::Audio;
constexpr Motif Vi = Motif::Video;
}  // namespace

// Moving a row changes the number of its icon file and also its colour, which is computed from the
// row number, and leaves the indexes in kExtensionIcons pointing at the wrong group. A new row
// needs kGroupCount raised with it.
const GroupArt kGroupArt[kGroupCount] = {
    {"MEDIA", A, Au},
    {"AAC", A, Au},
    {"AC3", A, Au},
    {"AIFF", A, Au},
    {"ALAC", A, Au},
    {"AMR", A, Au},
    {"APE", A, Au},
    {"AU", A, Au},
    {"AVI", B, Vi},
    {"BIK", B, Vi},
    {"CDA", A, Au},
    {"DSM", B, Vi},
    {"DTS", A, Au},
    {"FLAC", A, Au},
    {"FLIC", B, Vi},
    {"FLV", B, Vi},
    {"IFO", B, Vi},
    {"IVF", B, Vi},
    {"MIDI", A, Au},
    {"MKA", A, Au},
    {"MKV", B, Vi},
    {"MOV", B, Vi},
    {"MP3", A, Au},
    {"MP4", B, Vi},
    {"MPA", A, Au},
    {"MPC", A, Au},
    {"MPEG", B, Vi},
    {"OFR", A, Au},
    {"OGG", A, Au},
    {"OGM", B, Vi},
    {"LIST", A, Motif::Playlist},
    {"RA", A, Au},
    {"RM", B, Vi},
    {"SMIL", B, Vi},
    {"SMK", B, Vi},
    {"SWF", B, Vi},
    {"TS", B, Vi},
    {"TTA", A, Au},
    {"VOB", B, Vi},
    {"WAV", A, Au},
    {"WEBM", B, Vi},
    {"WMA", A, Au},
    {"WMV", B, Vi},
    {"WV", A, Au},
};

}  // namespace qmv::icons
