#include "ui/StructureProblem.h"

#include "core/Errors.h"
#include "core/SysUtils.h"
#include "ui/Application.h"

void AnswerStructureProblem(const TProblem& problem)
{
    switch (problem.Kind) {
    case TProblemKind::BlankLine:
    case TProblemKind::SizeNotInteger:
        throw EConvertError(problem.Message);
    case TProblemKind::DuplicateName:
    case TProblemKind::SizeRefused:
        ShowNotice(QStringLiteral("Exception on field ") + MessageValue(problem.Field));
        return;
    case TProblemKind::NotCreated:
        throw EDatabaseError(problem.Message);
    case TProblemKind::UnknownType:
    case TProblemKind::NameMissing:
    case TProblemKind::NameTooLong:
    case TProblemKind::FieldRefused:
        return; // the creation refuses the field in its own words
    case TProblemKind::TypeNameShortened:
        return; // the window takes the name by its rule without a word
    }
}
