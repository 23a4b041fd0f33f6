#include "bridge/output.h"
