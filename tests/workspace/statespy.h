// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>

#include <memory>
#include <vector>

// Watches every change signal of an object's properties, so a test can check exactly which
// signals an operation emitted and how often.
class StateSpy {
public:
    explicit StateSpy(QObject *object) {
        const QMetaObject *meta = object->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaMethod signal = meta->property(i).notifySignal();
            if (!signal.isValid() || m_names.contains(QString::fromLatin1(signal.name()))) {
                continue;
            }
            m_names << QString::fromLatin1(signal.name());
            m_spies.push_back(std::make_unique<QSignalSpy>(object, signal));
        }
    }

    // Signal name -> emissions since the last clear, leaving out the silent ones.
    QMap<QString, int> counts() const {
        QMap<QString, int> result;
        for (size_t i = 0; i < m_spies.size(); ++i) {
            if (m_spies[i]->count() > 0) {
                result.insert(m_names.at(int(i)), int(m_spies[i]->count()));
            }
        }
        return result;
    }

    void clear() {
        for (auto &spy : m_spies) {
            spy->clear();
        }
    }

private:
    QStringList m_names;
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

using SignalCounts = QMap<QString, int>;
