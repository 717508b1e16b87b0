// Saving the ticked phones with their results into a workbook.

#include "UExcelDoc.h"

#include "Session.h"

int SaveToExcel(TSession& session, const std::string& name)
{
    (void)session;
    (void)name;
    return 0;
}
