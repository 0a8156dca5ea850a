/*
 * Quorvane Capture Time, the desktop API: JSON POSTs to the desktop application, trying the pane's
 * own origin when the configured one cannot be reached.
 */
(function (Q) {
    'use strict';

    const {
        REQUEST_TIMEOUT_MS, UNEXPECTED_ANSWER_MESSAGE, GENERIC_FAILURE_MESSAGE, UNREACHABLE_MESSAGE,
        apiBases,
    } = Q;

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

    Object.assign(Q, {
        ApiUnreachable, makeApi,
    });
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
