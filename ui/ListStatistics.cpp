#include "ListStatistics.h"

int RecountConverted(TSession& session)
{
    int converted = 0;
    for (const auto& phone : session.Phones) {
        if (!phone->Federal.empty() && !phone->Operator.empty())
            ++converted;
    }
    session.ConvertedCount = converted;
    return converted;
}

TStatisticsTexts CurrentStatisticsTexts(TSession& session)
{
    const int converted = RecountConverted(session);
    return MakeStatisticsTexts(static_cast<std::int64_t>(session.Phones.size()), converted);
}
