#pragma once
// Captured communications, in four parts:
// - communication_records: the billing statuses, the messages, the normalized record handed to
//   storage, the stored rows, their list form and their JSON;
// - communication_providers: the Outlook e-mail, Outlook calendar and phone providers that turn
//   a payload into that record, and the date-time reading they share;
// - communication_repository: every statement on `communications`;
// - communication_service: the de-duplicating service and the operations over the caller's
//   connection.
// Include the part you use; this header includes them all.
//
// Nothing here begins, commits or rolls back, and nothing keeps state between calls: every
// operation works on the connection it is given, from whichever thread owns that connection.
#include "communications/communication_providers.h"
#include "communications/communication_records.h"
#include "communications/communication_repository.h"
#include "communications/communication_service.h"
