/*
 * Quorvane Capture Time, the Office.js adapter.
 *
 * Host adapter
 * ------------
 * Every Office.js call lives in officeHost(). The pane uses `window.QuorvaneHost` instead when a
 * page defines it before the pane's scripts run, which is how tests drive the pane without Outlook.
 * The adapter is an object with:
 *
 *   ready() -> Promise<HostInfo>            never rejects; resolves once the host can be used
 *     HostInfo = {
 *       office_ready: boolean,               Office.js initialised inside Outlook
 *       host_name: string,                   e.g. "Outlook on PC"; "unknown" when not known
 *       host_version: string,                e.g. "16.0.17928.20114"; "unknown" when not known
 *       mailbox_1_5: boolean,                the Mailbox 1.5 requirement set is supported
 *       account_type: string                 "office365", "enterprise", "outlookCom", "gmail"
 *                                            or "unknown"
 *     }
 *   readItem() -> Promise<Item | null>      the item the pane shows now; null when none is selected
 *     Item = { kind: "email", mode: "read", item_id, sender_email, sender_name, subject,
 *              received: Date | null }
 *          | { kind: "meeting", mode: "read" | "compose", item_id, organizer_email, organizer_name,
 *              subject, location, start: Date | null, end: Date | null }
 *              (item_id is "" for a meeting that has never been saved)
 *          | { kind: "other", mode: "read" | "compose" | "unknown" }
 *     Text fields are strings ("" when absent); the pane trims them and treats them as untrusted.
 *   onItemChanged(callback) -> Promise<boolean>
 *                                            calls callback() whenever a pinned pane moves to
 *                                            another item; resolves true once registered
 *   apiBase (optional string)                desktop API origin; "http://127.0.0.1:5055" by default
 */
(function (Q) {
    'use strict';

    const { OFFICE_READY_TIMEOUT_MS } = Q;

    function officeHost() {
        function office() {
            return window.Office;
        }

        function notReady() {
            return {
                office_ready: false,
                host_name: 'unknown',
                host_version: 'unknown',
                mailbox_1_5: false,
                account_type: 'unknown',
            };
        }

        function safely(read, fallback) {
            try {
                const value = read();
                return value === undefined || value === null ? fallback : value;
            } catch (error) {
                return fallback;
            }
        }

        // Resolves with the value of an Office "getAsync"-style call, or the fallback on any failure.
        function fromAsync(target, method, fallback) {
            return new Promise((resolve) => {
                if (!target || typeof target[method] !== 'function') {
                    resolve(fallback);
                    return;
                }
                try {
                    target[method]((result) => {
                        const ok = result && String(result.status).toLowerCase() === 'succeeded';
                        resolve(ok && result.value !== undefined && result.value !== null ? result.value : fallback);
                    });
                } catch (error) {
                    resolve(fallback);
                }
            });
        }

        function isComposeField(value) {
            return !!value && typeof value === 'object' && typeof value.getAsync === 'function';
        }

        function address(details) {
            return {
                email: details && typeof details.emailAddress === 'string' ? details.emailAddress : '',
                name: details && typeof details.displayName === 'string' ? details.displayName : '',
            };
        }

        function textOf(value) {
            return typeof value === 'string' ? value : '';
        }

        async function readComposeMeeting(O, item) {
            const values = await Promise.all([
                fromAsync(item.subject, 'getAsync', ''),
                fromAsync(item.start, 'getAsync', null),
                fromAsync(item.end, 'getAsync', null),
                isComposeField(item.location) ? fromAsync(item.location, 'getAsync', '') : textOf(item.location),
                isComposeField(item.organizer) ? fromAsync(item.organizer, 'getAsync', null) : item.organizer,
                typeof item.getItemIdAsync === 'function'
                    ? fromAsync(item, 'getItemIdAsync', '')
                    : textOf(item.itemId),
            ]);
            // The person composing a meeting is its organizer.
            const organizer = address(values[4] || safely(() => O.context.mailbox.userProfile, null));
            return {
                kind: 'meeting',
                mode: 'compose',
                item_id: textOf(values[5]),
                organizer_email: organizer.email,
                organizer_name: organizer.name,
                subject: textOf(values[0]),
                location: textOf(values[3]),
                start: values[1],
                end: values[2],
            };
        }

        function ready() {
            return new Promise((resolve) => {
                const O = office();
                if (!O || typeof O.onReady !== 'function') {
                    resolve(notReady());
                    return;
                }
                let settled = false;
                const finish = (value) => {
                    if (!settled) {
                        settled = true;
                        resolve(value);
                    }
                };
                const timer = setTimeout(() => finish(notReady()), OFFICE_READY_TIMEOUT_MS);
                Promise.resolve()
                    .then(() => O.onReady())
                    .then((info) => {
                        clearTimeout(timer);
                        const mailbox = safely(() => O.context.mailbox, null);
                        const outlook = safely(() => O.HostType.Outlook, 'Outlook');
                        if (!mailbox || (info && info.host && info.host !== outlook)) {
                            finish(notReady());
                            return;
                        }
                        const hostName = safely(() => mailbox.diagnostics.hostName, 'unknown');
                        const platform = safely(() => O.context.platform, '') || safely(() => info.platform, '');
                        finish({
                            office_ready: true,
                            host_name: platform ? hostName + ' on ' + platform : hostName,
                            host_version: safely(() => mailbox.diagnostics.hostVersion, 'unknown'),
                            mailbox_1_5: safely(() => O.context.requirements.isSetSupported('Mailbox', '1.5'), false) === true,
                            account_type: safely(() => mailbox.userProfile.accountType, 'unknown'),
                        });
                    })
                    .catch(() => {
                        clearTimeout(timer);
                        finish(notReady());
                    });
            });
        }

        async function readItem() {
            const O = office();
            const item = safely(() => O.context.mailbox.item, null);
            if (!item) {
                return null;
            }
            const itemType = String(safely(() => item.itemType, '')).toLowerCase();
            const compose = isComposeField(item.subject);
            if (itemType === 'message') {
                if (compose) {
                    return { kind: 'other', mode: 'compose' };
                }
                const from = address(item.from || item.sender);
                return {
                    kind: 'email',
                    mode: 'read',
                    item_id: textOf(item.itemId),
                    sender_email: from.email,
                    sender_name: from.name,
                    subject: textOf(item.subject),
                    received: item.dateTimeCreated || null,
                };
            }
            if (itemType === 'appointment') {
                if (compose) {
                    return readComposeMeeting(O, item);
                }
                const organizer = address(item.organizer);
                return {
                    kind: 'meeting',
                    mode: 'read',
                    item_id: textOf(item.itemId),
                    organizer_email: organizer.email,
                    organizer_name: organizer.name,
                    subject: textOf(item.subject),
                    location: textOf(item.location),
                    start: item.start || null,
                    end: item.end || null,
                };
            }
            return { kind: 'other', mode: compose ? 'compose' : 'read' };
        }

        function onItemChanged(callback) {
            return new Promise((resolve) => {
                const O = office();
                const mailbox = safely(() => O.context.mailbox, null);
                const eventType = safely(() => O.EventType.ItemChanged, null);
                if (!mailbox || !eventType || typeof mailbox.addHandlerAsync !== 'function') {
                    resolve(false);
                    return;
                }
                const timer = setTimeout(() => resolve(false), OFFICE_READY_TIMEOUT_MS);
                try {
                    mailbox.addHandlerAsync(eventType, () => callback(), (result) => {
                        clearTimeout(timer);
                        resolve(!!result && String(result.status).toLowerCase() === 'succeeded');
                    });
                } catch (error) {
                    clearTimeout(timer);
                    resolve(false);
                }
            });
        }

        return { ready, readItem, onItemChanged };
    }

    Object.assign(Q, {
        officeHost,
    });
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
