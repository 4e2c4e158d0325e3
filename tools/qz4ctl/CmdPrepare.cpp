#include "Commands.h"

int CmdPrepare(CommandArgs) { return NotAvailable("prepare"); }
