#include "Commands.h"

int CmdConfig(CommandArgs) { return NotAvailable("config"); }
