// Identifiers of the resources the menu tests compile.
#define IDR_BAR 100
#define IDR_EXTENDED 101
#define IDR_KEYS 102
#define ID_OPEN 1000
#define ID_SAVE 1001
#define ID_QUIT 1002
#define ID_SMALL 1010
#define ID_LARGE 1011
#define ID_ABOUT 1020
#define ID_NESTED 1030
#define IDI_TEST 200
#define IDC_TEST 201
#define IDB_TEST 202
