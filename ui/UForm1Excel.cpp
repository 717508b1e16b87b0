// The main window's import and save commands.
#include "UForm1.h"

void TForm1::RzPanel20Click() {}
void TForm1::RzButton2Click() {}
