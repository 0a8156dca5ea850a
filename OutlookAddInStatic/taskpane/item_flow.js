/*
 * Quorvane Capture Time, the selected item: read from the host, shown, and looked up in the desktop
 * application, which answers with the cases, the suggestions, the proposed hours and whether the
 * item is already logged.
 */
(function (Q) {
    'use strict';

    const { UNREACHABLE_MESSAGE, GENERIC_FAILURE_MESSAGE, cleanText, toDate, isoWithOffset, formatHours } = Q;

    Q.createItemFlow = function (pane, view) {
        const { host, post, el, state } = pane;
        const {
            setStatus, showAlert, clearAlert, showNotice, itemLabel, renderItem, showForm, markLogged,
        } = view;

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

        return {
            emailPayload, meetingPayload, loadItem,
        };
    };
})(window.QuorvaneTaskpane = window.QuorvaneTaskpane || {});
