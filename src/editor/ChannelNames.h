#pragma once

#include "labels/SideLabels.h"

// The state behind the channel table for one device and side: the side as
// the shared label rules read it.
using ChannelNames = SideLabels;
