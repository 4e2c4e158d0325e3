#include "Commands.h"

int CmdPlay(CommandArgs) { return NotAvailable("play"); }
