/*
 * Quorvane Capture Time, the task pane's fixed values and pure helpers: text made safe to show and
 * report, dates, hours, the pane's launch parameters and the desktop API's origins. No page access.
 */
(function (Q) {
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

    Object.assign(Q, {
        TASKPANE_BUILD, DEFAULT_API_BASE, PANE_ORIGINS, REQUEST_TIMEOUT_MS, OFFICE_READY_TIMEOUT_MS,
        MEMO_LIMIT, ACCOUNT_TYPES, MESSAGE_READ_SURFACE, UNREACHABLE_MESSAGE, UNEXPECTED_ANSWER_MESSAGE,
        GENERIC_FAILURE_MESSAGE, cleanText, reportText, toDate, isoWithOffset, displayDate, parseHours,
        formatHours, launchParameters, surfaceOf, modeOf, apiBases,
    });
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
