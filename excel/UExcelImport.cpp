// Importing one column of the open workbook into the phone list.

#include "UExcelDoc.h"

#include "Session.h"

int LoadFromExcel(TSession& session, int sheet, int column, int skip)
{
    (void)session;
    (void)sheet;
    (void)column;
    (void)skip;
    return 0;
}
