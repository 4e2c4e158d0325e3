#include "Commands.h"

int CmdLoad(CommandArgs) { return NotAvailable("load"); }
