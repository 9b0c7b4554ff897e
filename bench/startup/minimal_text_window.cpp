// The floor under the start-up benchmark's yardstick: the minimal window with two lines of Chinese
// text, one regular and one bold, in the family the application's windows use. Loading the font
// database and the two faces is the least any window with Chinese text pays before it is drawn.
#include "text_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    showTextWindow(window);
    return app.exec();
}
