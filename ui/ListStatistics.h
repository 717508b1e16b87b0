#pragma once
// Keeps the four statistics texts honest after commands that change the list
// without rebuilding the view (delete, clear results, the entry dialog).

#include "Session.h"

// Counts the phones that have both a federal number and an operator, the same
// rule the list refill uses, and stores the count in session.ConvertedCount.
int RecountConverted(TSession& session);

// Recounts, then returns the texts for the current list.
TStatisticsTexts CurrentStatisticsTexts(TSession& session);
