#include "core/log/ZZDAbstraceLogger.h"

namespace zozod {

ZZDAbstraceLogger::ZZDAbstraceLogger()
    : loggerQueue_(base::DispatchQueue::createSerial("zozod.logging.abstractlogger")) {}

}  // namespace zozod
