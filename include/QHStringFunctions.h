// Path and folder helpers of the application.
#pragma once
