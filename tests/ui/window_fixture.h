// What the window tests give the window instead of the real world: a port list they set, and
// dialogs that record what they were asked and answer as told.
#pragma once

#include "ports/port_source.h"
#include "ui/dialogs.h"
#include "ui/programmer_app.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>

namespace halvorn::test {

// The window's port watcher lists on a thread of its own, so the list is guarded.
class ListedPorts : public PortSource {
public:
    void set(std::optional<QList<PortRecord>> listed)
    {
        const QMutexLocker lock(&_mutex);
        _ports = std::move(listed);
    }
    std::optional<QList<PortRecord>> list_ports() const override
    {
        const QMutexLocker lock(&_mutex);
        _listed_on = QThread::currentThread();
        ++_listings;
        return _ports;
    }
    // How often the ports were listed.
    int listings() const
    {
        const QMutexLocker lock(&_mutex);
        return _listings;
    }
    // The thread of the latest listing.
    QThread* listed_on() const
    {
        const QMutexLocker lock(&_mutex);
        return _listed_on;
    }

private:
    mutable QMutex _mutex;
    std::optional<QList<PortRecord>> _ports = QList<PortRecord>{};
    mutable QThread* _listed_on = nullptr;
    mutable int _listings = 0;
};

struct DialogCall {
    QString kind;  // "open", "warning", "error", "information"
    QString title;
    QString text;  // for "open": the filters
};

class RecordedDialogs : public Dialogs {
public:
    QList<DialogCall> calls;
    QStringList files_to_choose;  // answers of the file dialog, in order; cancel when none is left

    QString open_file(QWidget*, const QString& title, const QString& filters) override
    {
        calls.append({QStringLiteral("open"), title, filters});
        return files_to_choose.isEmpty() ? QString() : files_to_choose.takeFirst();
    }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        calls.append({"warning", title, text});
    }
    void error(QWidget*, const QString& title, const QString& text) override { calls.append({"error", title, text}); }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        calls.append({"information", title, text});
    }

    // The boxes shown (not the file dialog), as "kind|title|text".
    QStringList boxes() const
    {
        QStringList result;
        for (const DialogCall& call : calls)
            if (call.kind != QLatin1String("open"))
                result.append(call.kind + '|' + call.title + '|' + call.text);
        return result;
    }
};

inline PortRecord port(const QString& device, const QString& description = {}, std::optional<int> vid = std::nullopt)
{
    PortRecord record;
    record.device = device;
    record.description = description;
    record.vid = vid;
    return record;
}

// A window over the test's ports and dialogs, with the tool at `tool`.
struct WindowFixture {
    explicit WindowFixture(QList<PortRecord> listed = {},
                           const QString& tool = QStringLiteral("/nonexistent/esptool.exe"))
    {
        ports.set(std::move(listed));
        make(tool);
    }
    void make(const QString& tool)
    {
        app.reset();
        app = std::make_unique<ProgrammerApp>(ports, dialogs, tool);
    }

    ListedPorts ports;
    RecordedDialogs dialogs;
    std::unique_ptr<ProgrammerApp> app;
};

}  // namespace halvorn::test
