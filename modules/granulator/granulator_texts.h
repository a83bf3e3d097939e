// The granulator's descriptor texts.
#pragma once

extern const char kGranulatorName[];
extern const char kGranulatorId[];
extern const char kGranulatorAbout[];
