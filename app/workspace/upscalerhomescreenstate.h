#pragma once

#include <QObject>

// The state and controller of the home screen: the queue, the user's choices and the run.
class UpscalerHomeScreenState : public QObject {
    Q_OBJECT
public:
    explicit UpscalerHomeScreenState(QObject *parent = nullptr);
};
