/*
 * Keeps named window factories and the windows created from them in load order, through one
 * process-wide instance. window() reuses a loaded window, or creates, names, hooks, records and
 * loads one; unloading removes the entry before running Form_QueryUnload and Form_Unload, then
 * hides the widget and schedules its deletion.
 */
#include "windowregistry.h"

WindowRegistry& WindowRegistry::instance()
{
    static WindowRegistry registry;
    return registry;
}

void WindowRegistry::add(const QString& name, Factory factory)
{
    // insert replaces an earlier factory of the same name; windows already loaded keep their
    // widget.
    m_factories.insert(name, std::move(factory));
}

bool WindowRegistry::has(const QString& name) const
{
    return m_factories.contains(name);
}

QWidget* WindowRegistry::loaded(const QString& name) const
{
    for (const Entry& e : m_loaded) {
        // QPointer turns null once a widget is deleted elsewhere, so such entries are skipped.
        if (e.name == name && e.widget)
            return e.widget;
    }
    return nullptr;
}

QWidget* WindowRegistry::window(const QString& name)
{
    if (QWidget* w = loaded(name))
        return w;
    const auto it = m_factories.constFind(name);
    if (it == m_factories.constEnd())
        return nullptr;
    QWidget* w = (*it)();
    if (!w)
        return nullptr;
    // A name the factory set stays; only an empty one gets the registry name.
    if (w->objectName().isEmpty())
        w->setObjectName(name);
    if (m_creationHook)
        m_creationHook(w);
    // Known before its load handler runs.
    m_loaded.append({name, w});
    if (auto* lifecycle = dynamic_cast<WindowLifecycle*>(w))
        lifecycle->Form_Load();
    return w;
}

int WindowRegistry::loadedCount() const
{
    return static_cast<int>(m_loaded.size());
}

int WindowRegistry::indexOf(const QWidget* widget) const
{
    for (int i = 0; i < m_loaded.size(); ++i) {
        if (m_loaded.at(i).widget == widget)
            return i;
    }
    return -1;
}

void WindowRegistry::runUnload(QWidget* widget, bool byUser)
{
    if (!widget)
        return;
    auto* lifecycle = dynamic_cast<WindowLifecycle*>(widget);
    // Gone from the load order first: whatever the handlers do, the next use
    // creates the window anew and Ende does not unload it twice.
    const int i = indexOf(widget);
    if (i >= 0)
        m_loaded.removeAt(i);
    // The destructor runs when runUnload leaves, also by an exception from a handler.
    struct Discard {
        QWidget* w;
        ~Discard()
        {
            w->hide();
            // Later, not now: the window may be running a modal loop further up.
            w->deleteLater();
        }
    } discard{widget};
    if (lifecycle) {
        lifecycle->Form_QueryUnload(byUser);
        lifecycle->Form_Unload();
    }
}

void WindowRegistry::unload(int index)
{
    if (index < 0 || index >= m_loaded.size())
        return;
    runUnload(m_loaded.at(index).widget, false);
}

void WindowRegistry::unload(const QString& name)
{
    runUnload(loaded(name), false);
}

void WindowRegistry::closedByUser(QWidget* window)
{
    runUnload(window, true);
}

void WindowRegistry::reset()
{
    // Deletes at once rather than later, and runs no unload handlers.
    for (Entry& e : m_loaded) {
        if (e.widget)
            delete e.widget.data();
    }
    m_loaded.clear();
    m_factories.clear();
    m_creationHook = nullptr;
}
