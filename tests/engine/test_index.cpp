// The conversion index against the plain walk over every interval.
#include "IntervalIndex.h"
#include "Session.h"
#include <gtest/gtest.h>
