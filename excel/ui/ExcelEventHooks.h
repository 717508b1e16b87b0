#pragma once
// The workbook walks (snapshot, import, save) yield to the event loop after
// each item and show the hourglass while they read.  This connects those hooks
// to Qt; calling it again does no harm.
void InstallExcelEventHooks();
