// qmv-senq: the application object; the framework's entry runs it.
#include "app/VendrakeApp.h"

CVendrakeApp theApp;
