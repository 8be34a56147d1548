#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

// The handlers a window has for its own life: load when it is created, the
// question before it goes (byUser: the user closed it with its close box) and
// unload. Windows implement what they need.
class WindowLifecycle
{
public:
    virtual ~WindowLifecycle() = default;
    virtual void Form_Load() {}
    virtual void Form_QueryUnload(bool byUser) {}
    virtual void Form_Unload() {}
};

// The one place that creates windows. Each window is created on its first use
// and made known before its load handler runs, so that code touching the window
// during its own load finds it instead of creating a second one.
class WindowRegistry
{
public:
    using Factory = std::function<QWidget*()>;

    static WindowRegistry& instance();

    // Makes a window known by name; it is created on first use.
    void add(const QString& name, Factory factory);
    bool has(const QString& name) const;

    // The window, created and loaded on first use; null for an unknown name.
    QWidget* window(const QString& name);
    // The window if it is loaded, without creating it.
    QWidget* loaded(const QString& name) const;

    template <typename T> T* window(const QString& name) { return dynamic_cast<T*>(window(name)); }

    int loadedCount() const;
    // Unloads the window at that position of the load order: its unload handlers
    // run, then it goes. An error in a handler passes to the caller after the
    // window has been taken out of the load order.
    void unload(int index);
    void unload(const QString& name);
    // Called by a window that the user closed: runs its unload handlers and
    // forgets it, so that the next use creates it anew.
    void closedByUser(QWidget* window);

    // Runs on every window right after it is created, before its load handler.
    void setCreationHook(std::function<void(QWidget*)> hook) { m_creationHook = std::move(hook); }

    // Forgets every window and factory (tests).
    void reset();

private:
    struct Entry {
        QString name;
        QPointer<QWidget> widget;
    };
    int indexOf(const QWidget* widget) const;
    void runUnload(QWidget* widget, bool byUser);

    QHash<QString, Factory> m_factories;
    std::function<void(QWidget*)> m_creationHook;
    QList<Entry> m_loaded;
};
