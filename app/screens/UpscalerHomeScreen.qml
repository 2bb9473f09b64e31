import QtQuick
import Corvane 1.0

// The only screen. Its state is the workspace.
Item {
    id: screen

    property UpscalerHomeScreenState state: UpscalerHomeScreenState {}
}
