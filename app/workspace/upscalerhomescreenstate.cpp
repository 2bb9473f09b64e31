#include "workspace/upscalerhomescreenstate.h"

UpscalerHomeScreenState::UpscalerHomeScreenState(QObject *parent) : QObject(parent) {}
