#include "shell/theme.h"
