#include "screens/screensetup.h"

#include "screens/iconprovider.h"
#include "screens/pictureprovider.h"
#include "screens/progressring.h"
#include "screens/screenrules.h"
#include "screens/windowcontrols.h"
#include "workspace/displaytexts.h"

#include <QCoreApplication>
#include <QQmlEngine>

void registerScreenTypes() {
    static ScreenRules *rules = new ScreenRules(qApp);
    qmlRegisterSingletonInstance("Corvane", 1, 0, "ScreenRules", rules);
    static DisplayTexts *texts = new DisplayTexts(qApp);
    qmlRegisterSingletonInstance("Corvane", 1, 0, "DisplayTexts", texts);
    qmlRegisterType<WindowControls>("Corvane", 1, 0, "WindowControls");
    qmlRegisterType<ProgressRing>("Corvane", 1, 0, "ProgressRing");
}

void installScreenProviders(QQmlEngine &engine) {
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
    engine.addImageProvider(QStringLiteral("picture"), new PictureProvider);
}
