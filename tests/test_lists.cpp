#include "TestSupport.h"
class X final : public QObject { Q_OBJECT };
VELK_TEST_MAIN(X)
#include "test_lists.moc"
