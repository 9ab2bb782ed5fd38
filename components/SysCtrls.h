#pragma once

// The resident-program unit: the notification-area icon and the single-instance guard.
#include "components/IconTray.h"
#include "components/SingleInstance.h"
