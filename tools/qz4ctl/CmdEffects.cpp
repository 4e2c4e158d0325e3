#include "Commands.h"

int CmdEffects(CommandArgs) { return NotAvailable("effects"); }
