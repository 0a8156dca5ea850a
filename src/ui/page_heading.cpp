/*
 * Builds an unmargined vertical page with a plain-text title and a wrapped description, both
 * marked with style-sheet properties, and returns the page with its layout.
 */
#include "ui/page_heading.h"

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace qv::ui {

std::pair<QWidget*, QVBoxLayout*> page_heading(const QString& title, const QString& description, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* title_label = new QLabel(title, page);
    title_label->setTextFormat(Qt::PlainText);
    // Dynamic properties the style sheet selects on; a title "Cases" gets the accessible name
    // "Cases workspace heading".
    title_label->setProperty("pageHeading", true);
    title_label->setAccessibleName(title + " workspace heading");
    layout->addWidget(title_label);

    auto* description_label = new QLabel(description, page);
    description_label->setTextFormat(Qt::PlainText);
    description_label->setWordWrap(true);
    description_label->setProperty("secondaryText", true);
    layout->addWidget(description_label);
    return {page, layout};
}

}  // namespace qv::ui
