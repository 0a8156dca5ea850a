/*
 * Quorvane Capture Time: the Outlook task pane.
 *
 * The pane reads the selected email or meeting through Office.js, asks the desktop application for
 * context (cases, suggestions, proposed hours, whether the item is already logged), saves time, and
 * reports its runtime facts so the desktop's add-in diagnostics can explain pinning problems.
 *
 * Host adapter
 * ------------
 * Every Office.js call lives in officeHost(). The pane uses `window.QuorvaneHost` instead when a
 * page defines it before this script runs, which is how tests drive the pane without Outlook.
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
 *
 * The pane's address carries what the manifest that opened it declares: "manifest" (its version),
 * "build" (the pane build it was written for), "command" (the command surface that opened the
 * pane) and "pinning" ("declared" when the manifest branch in use lets the pane be pinned).
 */
(function () {
    'use strict';

    const TASKPANE_BUILD = '4.0.0-20260812';
    const DEFAULT_API_BASE = 'http://127.0.0.1:5055';
    const PANE_ORIGINS = ['https://127.0.0.1:5056', 'https://localhost:5056'];
    const REQUEST_TIMEOUT_MS = 15000;
    const OFFICE_READY_TIMEOUT_MS = 10000;
    const MEMO_LIMIT = 2000;

    const ACCOUNT_TYPES = ['office365', 'enterprise', 'outlookCom', 'gmail'];
    const MESSAGE_READ_SURFACE = 'MessageReadCommandSurface';

    const UNREACHABLE_MESSAGE =
        'Quorvane is not reachable. Make sure the Quorvane desktop application is running, then try again.';
    const UNEXPECTED_ANSWER_MESSAGE = 'Quorvane sent an answer the pane could not read. Try again.';
    const GENERIC_FAILURE_MESSAGE = 'The request could not be completed.';

    // ---------------------------------------------------------------- Office.js adapter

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

        return {
            ready() {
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
            },

            async readItem() {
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
            },

            onItemChanged(callback) {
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
            },
        };
    }

    // ---------------------------------------------------------------- pure helpers

    // Untrusted text made single-line: control characters become blanks (the desktop refuses them in
    // report fields), then trimmed and cut to the limit when one is given.
    function cleanText(value, limit) {
        const text = typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
        const cleaned = text.replace(/[\u0000-\u001f\u007f]/g, ' ').trim();
        return limit ? cleaned.slice(0, limit) : cleaned;
    }

    function reportText(value, limit) {
        return cleanText(value, limit) || 'unknown';
    }

    function toDate(value) {
        if (value === null || value === undefined || value === '') {
            return null;
        }
        const date = Object.prototype.toString.call(value) === '[object Date]' ? value : new Date(value);
        return isNaN(date.getTime()) ? null : date;
    }

    function pad(number) {
        return String(number).padStart(2, '0');
    }

    // Local wall-clock time with its UTC offset, so the desktop dates the entry as the user sees it.
    function isoWithOffset(date) {
        const offset = -date.getTimezoneOffset();
        const sign = offset >= 0 ? '+' : '-';
        const absolute = Math.abs(offset);
        return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate()) +
            'T' + pad(date.getHours()) + ':' + pad(date.getMinutes()) + ':' + pad(date.getSeconds()) +
            sign + pad(Math.floor(absolute / 60)) + ':' + pad(absolute % 60);
    }

    function displayDate(date) {
        if (!date) {
            return '';
        }
        try {
            return date.toLocaleString(undefined, {
                weekday: 'short', year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit',
            });
        } catch (error) {
            return date.toString();
        }
    }

    // Hours as the desktop accepts them: more than 0, at most 24, rounded half-up to two decimals.
    // Works on the digits rather than binary floating point so 0.125 becomes 0.13, not 0.12.
    function parseHours(text) {
        const value = String(text === undefined || text === null ? '' : text).trim().replace(',', '.');
        const match = /^(\d*)(?:\.(\d*))?$/.exec(value);
        if (!match || (match[1] === '' && (match[2] === undefined || match[2] === ''))) {
            return null;
        }
        const whole = match[1] === '' ? 0 : parseInt(match[1], 10);
        const fraction = (match[2] || '') + '000';
        let cents = whole * 100 + parseInt(fraction.slice(0, 2), 10);
        if (parseInt(fraction.charAt(2), 10) >= 5) {
            cents += 1;
        }
        if (!isFinite(cents) || cents < 1 || cents > 2400) {
            return null;
        }
        return cents / 100;
    }

    function formatHours(value) {
        const number = typeof value === 'number' ? value : parseFloat(value);
        return isFinite(number) && number > 0 ? String(Math.round(number * 100) / 100) : '';
    }

    function launchParameters(search) {
        let params;
        try {
            params = new URLSearchParams(search || '');
        } catch (error) {
            params = new URLSearchParams('');
        }
        const manifest = cleanText(params.get('manifest'), 32);
        return {
            manifestVersion: /^[0-9A-Za-z.\-]+$/.test(manifest) ? manifest : 'unknown',
            manifestBuild: cleanText(params.get('build'), 64),
            commandSurface: params.get('command') === MESSAGE_READ_SURFACE ? MESSAGE_READ_SURFACE : 'unknown',
            pinningDeclared: params.get('pinning') === 'declared',
        };
    }

    function surfaceOf(item) {
        if (!item) {
            return 'No item selected';
        }
        if (item.mode === 'read' && item.kind === 'email') {
            return 'Message Read';
        }
        if (item.mode === 'read' && item.kind === 'meeting') {
            return 'Appointment Read';
        }
        return 'Other';
    }

    function modeOf(item) {
        if (!item) {
            return 'unknown';
        }
        return item.mode === 'read' || item.mode === 'compose' ? item.mode : 'unknown';
    }

    function apiBases(configured, pageOrigin) {
        const bases = [configured || DEFAULT_API_BASE];
        // Some Outlook clients refuse plain-HTTP requests from the HTTPS pane; the HTTPS listener
        // serves the same API, so fall back to the pane's own origin.
        if (PANE_ORIGINS.indexOf(pageOrigin) >= 0 && bases.indexOf(pageOrigin) < 0) {
            bases.push(pageOrigin);
        }
        return bases;
    }

    // ---------------------------------------------------------------- desktop API

    function ApiUnreachable() {
        this.message = UNREACHABLE_MESSAGE;
    }

    function makeApi(configuredBase) {
        const bases = apiBases(configuredBase, window.location.origin);
        let preferred = 0;

        async function attempt(base, path, body) {
            const controller = typeof AbortController === 'function' ? new AbortController() : null;
            const timer = controller ? setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS) : null;
            try {
                const response = await fetch(base + path, {
                    method: 'POST',
                    mode: 'cors',
                    credentials: 'omit',
                    headers: { 'Content-Type': 'application/json' },
                    body: JSON.stringify(body),
                    signal: controller ? controller.signal : undefined,
                });
                let data = null;
                try {
                    data = await response.json();
                } catch (error) {
                    data = null;
                }
                if (!data || typeof data !== 'object' || Array.isArray(data)) {
                    data = { ok: false, error: response.ok ? UNEXPECTED_ANSWER_MESSAGE : GENERIC_FAILURE_MESSAGE };
                }
                return { status: response.status, data: data };
            } finally {
                if (timer) {
                    clearTimeout(timer);
                }
            }
        }

        return async function post(path, body) {
            for (let step = 0; step < bases.length; step += 1) {
                const index = (preferred + step) % bases.length;
                try {
                    const answer = await attempt(bases[index], path, body);
                    preferred = index;
                    return answer;
                } catch (error) {
                    // A network failure or time-out: try the next origin.
                }
            }
            throw new ApiUnreachable();
        };
    }

    // ---------------------------------------------------------------- page

    function start() {
        const host = window.QuorvaneHost || officeHost();
        const post = makeApi(host.apiBase);
        const launch = launchParameters(window.location.search);

        const el = {};
        [
            'status', 'alert', 'retry', 'item', 'item-heading', 'item-facts', 'item-state', 'entry',
            'suggestion-list', 'no-suggestions', 'case', 'case-error', 'hours', 'hours-error', 'memo', 'memo-hint',
            'save', 'diagnostics', 'diagnostic-facts', 'next-action', 'pin-check', 'pin-visible', 'pin-not-visible',
        ].forEach((id) => {
            el[id.replace(/-([a-z])/g, (all, letter) => letter.toUpperCase())] = document.getElementById(id);
        });

        const state = {
            hostInfo: null,
            itemChangedRegistered: false,
            item: null,
            itemToken: 0,
            context: null,
            cases: [],
            desktopBuild: null,
            pinVisibility: 'not_reported',
            lastReport: '',
            classification: '',
            nextAction: '',
            saving: false,
        };

        // ------------------------------------------------ small view helpers

        function setStatus(text) {
            el.status.textContent = text;
        }

        // The alert region stays in the page while empty so that screen readers announce new text.
        function showAlert(text, canRetry) {
            el.alert.textContent = text;
            el.retry.hidden = !canRetry;
        }

        function clearAlert() {
            el.alert.textContent = '';
            el.retry.hidden = true;
        }

        function clearChildren(node) {
            while (node.firstChild) {
                node.removeChild(node.firstChild);
            }
        }

        function fillFacts(list, rows) {
            clearChildren(list);
            rows.forEach((row) => {
                if (!row[1]) {
                    return;
                }
                const term = document.createElement('dt');
                term.textContent = row[0];
                const detail = document.createElement('dd');
                detail.textContent = row[1];
                list.appendChild(term);
                list.appendChild(detail);
            });
        }

        function showNotice(text) {
            el.itemState.textContent = text;
            el.itemState.hidden = !text;
        }

        function setFieldError(input, errorNode, text) {
            errorNode.textContent = text;
            errorNode.hidden = !text;
            if (text) {
                input.setAttribute('aria-invalid', 'true');
            } else {
                input.removeAttribute('aria-invalid');
            }
        }

        function caseName(id) {
            const match = state.cases.filter((entry) => String(entry.id) === String(id))[0];
            return match ? match.name : '';
        }

        // ------------------------------------------------ item and context

        function itemLabel(item) {
            return item && item.kind === 'meeting' ? 'meeting' : 'email';
        }

        function renderItem(item) {
            el.item.hidden = false;
            showNotice('');
            if (item.kind === 'email') {
                el.itemHeading.textContent = 'Selected email';
                const name = cleanText(item.sender_name, 200);
                const address = cleanText(item.sender_email, 320);
                fillFacts(el.itemFacts, [
                    ['From', name && address && name !== address ? name + ' <' + address + '>' : address || name],
                    ['Subject', cleanText(item.subject, 500) || '(no subject)'],
                    ['Received', displayDate(toDate(item.received))],
                ]);
            } else {
                el.itemHeading.textContent = 'Selected meeting';
                const name = cleanText(item.organizer_name, 200);
                const address = cleanText(item.organizer_email, 320);
                fillFacts(el.itemFacts, [
                    ['Title', cleanText(item.subject, 500) || '(no title)'],
                    ['Organizer', name && address && name !== address ? name + ' <' + address + '>' : address || name],
                    ['Starts', displayDate(toDate(item.start))],
                    ['Ends', displayDate(toDate(item.end))],
                    ['Location', cleanText(item.location, 500)],
                ]);
            }
        }

        function emailPayload(item) {
            return {
                sender: cleanText(item.sender_email, 320).toLowerCase(),
                outlook_entry_id: cleanText(item.item_id),
            };
        }

        function meetingPayload(item) {
            const payload = {
                outlook_event_id: cleanText(item.item_id),
                title: cleanText(item.subject, 500),
            };
            const startDate = toDate(item.start);
            const endDate = toDate(item.end);
            const organizer = cleanText(item.organizer_email, 320).toLowerCase();
            const location = cleanText(item.location, 500);
            if (startDate) {
                payload.start = isoWithOffset(startDate);
            }
            if (endDate) {
                payload.end = isoWithOffset(endDate);
            }
            if (organizer) {
                payload.organizer = organizer;
            }
            if (location) {
                payload.location = location;
            }
            return payload;
        }

        function renderSuggestions(suggestions) {
            clearChildren(el.suggestionList);
            suggestions.forEach((suggestion) => {
                const entry = document.createElement('li');
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'suggestion';
                button.setAttribute('aria-pressed', 'false');
                button.dataset.caseId = String(suggestion.id);
                button.textContent = suggestion.name + ' (' + suggestion.count + ')';
                button.addEventListener('click', () => {
                    el.case.value = String(suggestion.id);
                    setFieldError(el.case, el.caseError, '');
                    syncSuggestionButtons();
                });
                entry.appendChild(button);
                el.suggestionList.appendChild(entry);
            });
            el.noSuggestions.hidden = suggestions.length > 0;
        }

        function syncSuggestionButtons() {
            Array.prototype.forEach.call(el.suggestionList.querySelectorAll('button'), (button) => {
                button.setAttribute('aria-pressed', button.dataset.caseId === el.case.value ? 'true' : 'false');
            });
        }

        function renderCases(cases, preferredId) {
            clearChildren(el.case);
            const placeholder = document.createElement('option');
            placeholder.value = '';
            placeholder.textContent = cases.length ? 'Choose a case…' : 'No cases yet';
            el.case.appendChild(placeholder);
            cases.forEach((entry) => {
                const option = document.createElement('option');
                option.value = String(entry.id);
                option.textContent = entry.name;
                el.case.appendChild(option);
            });
            el.case.value = preferredId !== undefined && caseName(preferredId) ? String(preferredId) : '';
            syncSuggestionButtons();
        }

        function validCases(list) {
            return (Array.isArray(list) ? list : [])
                .filter((entry) => entry && Number.isInteger(entry.id) && typeof entry.name === 'string')
                .map((entry) => ({
                    id: entry.id,
                    name: cleanText(entry.name, 300) || 'Case ' + entry.id,
                    count: Number.isInteger(entry.count) ? entry.count : 0,
                }));
        }

        function showForm(item, context) {
            state.cases = validCases(context.cases);
            const suggestions = validCases(context.suggested_cases);
            renderSuggestions(suggestions);
            renderCases(state.cases, suggestions.length ? suggestions[0].id : undefined);
            el.hours.value = formatHours(context.default_hours);
            setFieldError(el.hours, el.hoursError, '');
            setFieldError(el.case, el.caseError, '');
            if (item.kind === 'email') {
                el.memo.value = cleanText(item.subject, MEMO_LIMIT);
                el.memoHint.textContent = 'Saved as the memo of the time entry.';
            } else {
                el.memo.value = '';
                el.memoHint.textContent = 'Added after the meeting title and location.';
            }
            el.save.disabled = state.cases.length === 0;
            el.entry.hidden = false;
        }

        function markLogged(item) {
            el.entry.hidden = true;
            showNotice('This ' + itemLabel(item) + ' already has a time entry in Quorvane.');
        }

        async function loadContext(item, token) {
            const meeting = item.kind === 'meeting';
            const path = meeting ? '/calendar-context' : '/email-context';
            const payload = meeting ? meetingPayload(item) : emailPayload(item);
            setStatus('Looking up this ' + itemLabel(item) + ' in Quorvane…');
            let answer;
            try {
                answer = await post(path, payload);
            } catch (error) {
                if (token === state.itemToken) {
                    setStatus('');
                    showAlert(error.message || UNREACHABLE_MESSAGE, true);
                }
                return;
            }
            if (token !== state.itemToken) {
                return;
            }
            const data = answer.data;
            if (answer.status !== 200 || data.ok !== true) {
                setStatus('');
                showAlert(typeof data.error === 'string' && data.error ? data.error : GENERIC_FAILURE_MESSAGE,
                    answer.status >= 500);
                return;
            }
            clearAlert();
            state.context = data;
            if (data.already_logged === true) {
                markLogged(item);
                setStatus('This ' + itemLabel(item) + ' is already logged.');
                return;
            }
            showForm(item, data);
            const notes = [];
            if (meeting && data.already_captured === true) {
                notes.push('Already captured in Quorvane; saving adds its time entry.');
            }
            if (meeting && typeof data.duration === 'number' && data.duration > 0) {
                notes.push('Meeting length: ' + formatHours(data.duration) + ' h.');
            }
            showNotice(notes.join(' '));
            if (state.cases.length === 0) {
                setStatus('');
                showAlert('Add a case in Quorvane before recording time.', false);
            } else {
                setStatus('Proposed ' + formatHours(data.default_hours) + ' h. Choose a case and save.');
            }
        }

        async function loadItem() {
            state.itemToken += 1;
            const token = state.itemToken;
            state.context = null;
            clearAlert();
            el.entry.hidden = true;
            el.item.hidden = true;
            showNotice('');

            let item = null;
            try {
                item = await host.readItem();
            } catch (error) {
                item = null;
            }
            if (token !== state.itemToken) {
                return;
            }
            state.item = item;
            if (!item) {
                setStatus('Select an email or a meeting to record time.');
                return;
            }
            if (item.kind === 'other') {
                setStatus('Open a received email or a meeting to record time.');
                return;
            }
            renderItem(item);
            if (item.kind === 'email' && (!cleanText(item.item_id) || !cleanText(item.sender_email, 320))) {
                setStatus('');
                showAlert('Outlook did not give this email\'s sender or identifier, so its time cannot be recorded here.', false);
                return;
            }
            if (item.kind === 'meeting' && !cleanText(item.item_id)) {
                setStatus('');
                showAlert('Save the meeting in Outlook first, then open Capture Time again.', false);
                return;
            }
            await loadContext(item, token);
        }

        // ------------------------------------------------ saving

        function readForm() {
            let valid = true;
            const caseId = el.case.value;
            if (!caseId || !caseName(caseId)) {
                setFieldError(el.case, el.caseError, 'Choose a case.');
                valid = false;
            } else {
                setFieldError(el.case, el.caseError, '');
            }
            const hours = parseHours(el.hours.value);
            if (hours === null) {
                setFieldError(el.hours, el.hoursError, 'Enter hours from 0.01 to 24.');
                valid = false;
            } else {
                setFieldError(el.hours, el.hoursError, '');
            }
            if (!valid) {
                (el.case.getAttribute('aria-invalid') ? el.case : el.hours).focus();
                return null;
            }
            return { caseId: parseInt(caseId, 10), hours: hours, memo: cleanMemo(el.memo.value) };
        }

        function cleanMemo(text) {
            return String(text || '').replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g, '').trim()
                .slice(0, MEMO_LIMIT);
        }

        async function save(event) {
            event.preventDefault();
            const item = state.item;
            if (state.saving || !item || !state.context) {
                return;
            }
            const values = readForm();
            if (!values) {
                return;
            }
            const token = state.itemToken;
            const meeting = item.kind === 'meeting';
            const body = meeting ? meetingPayload(item) : emailPayload(item);
            body.case_id = values.caseId;
            body.hours = values.hours;
            body.memo = values.memo;
            const chosenCase = caseName(values.caseId);

            state.saving = true;
            el.save.disabled = true;
            el.entry.setAttribute('aria-busy', 'true');
            clearAlert();
            setStatus('Saving…');
            let answer = null;
            let failure = '';
            try {
                answer = await post(meeting ? '/save-calendar-time' : '/save-email-time', body);
            } catch (error) {
                failure = error.message || UNREACHABLE_MESSAGE;
            }
            state.saving = false;
            el.entry.removeAttribute('aria-busy');
            el.save.disabled = false;

            if (token !== state.itemToken) {
                // The user moved on; still say what happened to the previous item.
                if (answer && answer.status === 200 && answer.data.ok === true) {
                    setStatus('Saved ' + formatHours(values.hours) + ' h to ' + chosenCase + ' for the previous ' +
                        itemLabel(item) + '.');
                }
                return;
            }
            if (failure) {
                setStatus('');
                showAlert(failure, false);
                return;
            }
            const data = answer.data;
            if (answer.status === 200 && data.ok === true) {
                el.entry.hidden = true;
                showNotice('This ' + itemLabel(item) + ' now has a time entry in Quorvane.');
                setStatus('Saved ' + formatHours(values.hours) + ' h to ' + chosenCase + '.');
                return;
            }
            setStatus('');
            const message = typeof data.error === 'string' && data.error ? data.error : GENERIC_FAILURE_MESSAGE;
            if (data.already_logged === true) {
                markLogged(item);
            }
            showAlert(message, false);
        }

        // ------------------------------------------------ runtime report

        function runtimeReport() {
            const info = state.hostInfo || {};
            const accountType = ACCOUNT_TYPES.indexOf(info.account_type) >= 0 ? info.account_type : 'unknown';
            return {
                office_ready: info.office_ready === true,
                item_changed_registered: state.itemChangedRegistered === true,
                mailbox_1_5: info.mailbox_1_5 === true,
                desktop_build_match: state.desktopBuild === TASKPANE_BUILD,
                pinning_declared: launch.pinningDeclared,
                account_type: accountType,
                surface: surfaceOf(state.item),
                current_mode: modeOf(state.item),
                command_surface: launch.commandSurface,
                pin_visibility: state.pinVisibility,
                host_name: reportText(info.host_name, 80),
                host_version: reportText(info.host_version, 64),
                manifest_version: reportText(launch.manifestVersion, 32),
                taskpane_build: TASKPANE_BUILD,
            };
        }

        async function checkDesktopVersion() {
            try {
                const answer = await post('/addin-version', {});
                const build = answer.data.taskpane_build;
                state.desktopBuild = answer.status === 200 && typeof build === 'string' ? build : null;
            } catch (error) {
                state.desktopBuild = null;
            }
        }

        async function sendRuntimeReport(force) {
            const report = runtimeReport();
            const text = JSON.stringify(report);
            if (!force && text === state.lastReport) {
                renderDiagnostics(report);
                return;
            }
            state.lastReport = text;
            try {
                const answer = await post('/addin-runtime', report);
                if (answer.status === 200 && answer.data.ok === true) {
                    state.classification = typeof answer.data.classification === 'string' ? answer.data.classification : '';
                    state.nextAction = typeof answer.data.next_action === 'string' ? answer.data.next_action : '';
                } else {
                    state.lastReport = '';
                    state.classification = '';
                    state.nextAction = 'Quorvane did not accept the status report.';
                }
            } catch (error) {
                state.lastReport = '';
                state.classification = '';
                state.nextAction = UNREACHABLE_MESSAGE;
            }
            renderDiagnostics(report);
        }

        function yesNo(flag) {
            return flag ? 'Yes' : 'No';
        }

        function renderDiagnostics(report) {
            fillFacts(el.diagnosticFacts, [
                ['Manifest', report.manifest_version],
                ['Manifest build', launch.manifestBuild],
                ['Pane build', TASKPANE_BUILD],
                ['Desktop build', state.desktopBuild ? cleanText(state.desktopBuild, 64) : 'not reachable'],
                ['Build match', yesNo(report.desktop_build_match)],
                ['Outlook', report.host_name + ' ' + report.host_version],
                ['Office ready', yesNo(report.office_ready)],
                ['Mailbox 1.5', yesNo(report.mailbox_1_5)],
                ['Account', report.account_type],
                ['Surface', report.surface + ' / ' + report.current_mode],
                ['Command', report.command_surface],
                ['Pinning declared', yesNo(report.pinning_declared)],
                ['Item changes', yesNo(report.item_changed_registered)],
                ['Pin visibility', report.pin_visibility],
                ['Classification', cleanText(state.classification, 80)],
            ]);
            el.nextAction.textContent = cleanText(state.nextAction, 600);
            el.pinCheck.hidden = report.surface !== 'Message Read';
            el.pinVisible.setAttribute('aria-pressed', String(state.pinVisibility === 'visible'));
            el.pinNotVisible.setAttribute('aria-pressed', String(state.pinVisibility === 'not_visible'));
        }

        async function choosePinVisibility(value) {
            state.pinVisibility = value;
            await sendRuntimeReport(true);
            setStatus(state.classification ? 'Status sent to Quorvane.' : 'The status could not be sent to Quorvane.');
        }

        // ------------------------------------------------ wiring

        async function refresh() {
            clearAlert();
            await Promise.all([loadItem(), checkDesktopVersion()]);
            await sendRuntimeReport(false);
        }

        async function onItemChanged() {
            await loadItem();
            await sendRuntimeReport(false);
        }

        el.entry.addEventListener('submit', save);
        el.case.addEventListener('change', () => {
            setFieldError(el.case, el.caseError, '');
            syncSuggestionButtons();
        });
        el.hours.addEventListener('input', () => setFieldError(el.hours, el.hoursError, ''));
        el.retry.addEventListener('click', () => {
            refresh();
        });
        el.pinVisible.addEventListener('click', () => {
            choosePinVisibility('visible');
        });
        el.pinNotVisible.addEventListener('click', () => {
            choosePinVisibility('not_visible');
        });

        (async function run() {
            setStatus('Connecting to Outlook…');
            let info;
            try {
                info = await host.ready();
            } catch (error) {
                info = null;
            }
            state.hostInfo = info || { office_ready: false };
            if (state.hostInfo.office_ready !== true) {
                setStatus('');
                showAlert('Open Capture Time from Outlook to record time for an email or a meeting.', false);
                await checkDesktopVersion();
                await sendRuntimeReport(false);
                return;
            }
            try {
                state.itemChangedRegistered = (await host.onItemChanged(() => {
                    onItemChanged();
                })) === true;
            } catch (error) {
                state.itemChangedRegistered = false;
            }
            await refresh();
        })();
    }

    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', start);
    } else {
        start();
    }
})();
