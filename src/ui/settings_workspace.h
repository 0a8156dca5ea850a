#pragma once
// The Settings page's list of settings and maintenance actions: one row per action with its
// title, description and an "Open" button.
#include <QFrame>
#include <QScrollArea>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace qv::ui {

class SettingsSectionRow : public QFrame {
    Q_OBJECT

public:
    SettingsSectionRow(const QString& title, const QString& description, QWidget* parent = nullptr);
    QPushButton* open_button() const { return open_button_; }

Q_SIGNALS:
    void open_requested();

private:
    QPushButton* open_button_ = nullptr;
};

class SettingsSectionList : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsSectionList(QWidget* parent = nullptr);
    // Adds a row; its "Open" button runs `action`. Returns the row.
    SettingsSectionRow* add_section(const QString& title, const QString& description, std::function<void()> action);

private:
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace qv::ui
