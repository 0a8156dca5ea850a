// The message boxes of the prompts facade as they appear: texts that come from clients, files
// and the database are shown as the characters they are, never read as markup.
#include "ui/prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

using qv::ui::MessageSpec;
using qv::ui::QtPrompts;

// A sender as a hostile task-pane request could name it.
const QString HOSTILE = QStringLiteral("<h1 style=color:red>Mallory</h1><img src=/nonexistent/logo.png>");

struct ShownLabel {
    Qt::TextFormat format = Qt::AutoText;
    bool drawn_red = false;
};

ShownLabel inspect(QLabel* label) {
    ShownLabel shown;
    if (label == nullptr) {
        return shown;
    }
    shown.format = label->textFormat();
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height() && !shown.drawn_red; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                shown.drawn_red = true;
                break;
            }
        }
    }
    return shown;
}

TEST(QtPromptsTest, MessagesArePlainTextUnlessTheCallerAsksForRichText) {
    struct Row {
        const char* name;
        std::function<void(QtPrompts&)> show;
        Qt::TextFormat format;
        bool informative = false;
    };
    const std::vector<Row> rows = {
        {"warning", [](QtPrompts& p) { p.warning(nullptr, QStringLiteral("Sender"), HOSTILE); },
         Qt::PlainText},
        {"question", [](QtPrompts& p) { p.question(nullptr, QStringLiteral("Delete"), HOSTILE, false); },
         Qt::PlainText},
        {"informative text",
         [](QtPrompts& p) {
             MessageSpec spec;
             spec.title = QStringLiteral("Details");
             spec.text = QStringLiteral("Fixed");
             spec.informative_text = HOSTILE;
             p.message(nullptr, spec);
         },
         Qt::PlainText, true},
        {"asked for rich text",
         [](QtPrompts& p) {
             MessageSpec spec;
             spec.title = QStringLiteral("Help");
             spec.text = HOSTILE;
             spec.informative_text = HOSTILE;
             spec.rich_text = true;
             p.message(nullptr, spec);
         },
         Qt::RichText, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShownLabel text;
        ShownLabel informative;
        bool inspected = false;
        QTimer::singleShot(0, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            text = inspect(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
            informative = inspect(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")));
            inspected = true;
            box->done(0);
        });
        QtPrompts prompts;
        row.show(prompts);

        ASSERT_TRUE(inspected);
        EXPECT_EQ(text.format, row.format);
        if (row.informative) {
            EXPECT_EQ(informative.format, row.format);
        }
        // The markup is drawn as its characters, or, when asked for, as a red heading.
        EXPECT_EQ(text.drawn_red || informative.drawn_red, row.format == Qt::RichText);
    }
}

}  // namespace

namespace {

// A report many lines long (the add-in diagnostics) scrolls inside a dialog that fits a laptop
// screen, its buttons in view; the answer is the pressed button as for a short message.
TEST(QtPromptsTest, ALongMessageScrollsAndKeepsItsButtonsInView) {
    QStringList lines;
    for (int i = 1; i <= 60; ++i) {
        lines << QStringLiteral("Check %1: <b>passed</b>").arg(i);
    }
    MessageSpec spec{qv::ui::MessageIcon::Information, "Outlook Add-in Diagnostics", lines.join('\n'), {},
                     {"Copy", "Close"}, 1, 1, false};
    QSize minimum;
    QSize size;
    QString shown;
    QTimer::singleShot(0, [&]() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        minimum = dialog->minimumSizeHint();
        size = dialog->size();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            shown += label->text();
        }
        QPushButton* copy = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == "Copy") {
                copy = button;
            }
        }
        ASSERT_NE(copy, nullptr);
        copy->click();
    });
    QtPrompts prompts;
    EXPECT_EQ(prompts.message(nullptr, spec), 0);
    EXPECT_TRUE(shown.contains("Check 60: <b>passed</b>"));
    EXPECT_LE(minimum.height(), 650);
    EXPECT_LE(size.height(), 650);
    EXPECT_LE(size.width(), 1280);
}

}  // namespace
