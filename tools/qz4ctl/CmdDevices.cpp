#include "Commands.h"

int CmdDevices(CommandArgs) { return NotAvailable("devices"); }
